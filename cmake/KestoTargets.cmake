# Compiler settings shared by every target of the project's own code.

set(KESTO_WIN_LIBS advapi32 user32 gdi32 shell32 ole32 comdlg32 comctl32 bcrypt version userenv)

function(kesto_split_sources all portable_out win_out host_out)
  set(portable "")
  set(win "")
  set(host "")
  foreach(f IN LISTS all)
    if(f MATCHES "_win\\.cpp$")
      list(APPEND win ${f})
    elseif(f MATCHES "_host\\.cpp$")
      list(APPEND host ${f})
    else()
      list(APPEND portable ${f})
    endif()
  endforeach()
  set(${portable_out} ${portable} PARENT_SCOPE)
  set(${win_out} ${win} PARENT_SCOPE)
  set(${host_out} ${host} PARENT_SCOPE)
endfunction()

function(kesto_project_flags target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror>)
  if(KESTO_WINDOWS)
    target_compile_definitions(${target} PUBLIC
      UNICODE _UNICODE _WIN32_WINNT=0x0600 WINVER=0x0600 NTDDI_VERSION=0x06000000 NOMINMAX)
    target_link_options(${target} PUBLIC -static -static-libgcc -static-libstdc++)
  endif()
  if(KESTO_SANITIZE)
    target_compile_options(${target} PUBLIC -fsanitize=address,undefined
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# A console-subsystem program with the wide entry point wmain.
function(kesto_windows_console_program target)
  target_link_options(${target} PRIVATE -municode -mconsole)
endfunction()
