#include "payload/extracted_file_writer.h"

#include "installer/install_error.h"

namespace kesto {

void FileGroupAttributes::StartGroup() {
  m_fileClass = file_class::kProductFile;
  m_archMask = kArchBoth;
  m_reqWinVerType = 0;
  m_reqWinVer = WindowsVersionNumbers{};
  m_targetDirToken = TargetDirToken::kNone;
  m_targetDir.clear();
  m_fileOptions = 0;
  m_disableWow64Redirection = false;
}

void FileGroupAttributes::ResetForRun() {
  StartGroup();
  m_fileName.clear();
  m_hasFileName = false;
  m_fileClass = 0;
  m_archMask = 0;
}

void ThrowFileHasNoName() {
  // A fixed report text that logs match: the function it names is part of the text.
  throw InstallError(u"WriteFilesFromLzmaStream::ProcessData() - file to write has no name", 0);
}

}  // namespace kesto
