# Authenticode signatures of every program that ships (the installer, and the product's programs
# before they are packed into its payload), made with osslsigncode.
#
# The key and its certificate come from the environment when the tree is configured:
#   KESTO_SIGN_KEY    the private key (PEM, not encrypted)
#   KESTO_SIGN_CERT   the signing certificate (PEM; may carry the intermediate certificates after it)
#   KESTO_SIGN_CA     the root certificate (PEM) that verifies the signatures (scripts/check-binaries)
# Without them, the tree makes its own throw-away test CA and a signing certificate issued by it
# (build/<tree>/signing/), so that every build is signed the same way; the CA's key is deleted once
# the certificate is issued. The same three names given to cmake (-D) win over the environment: the
# product's other-architecture build gets its parent's this way.
#
# The signing time is SOURCE_DATE_EPOCH (cmake/KestoTargets.cmake), so two builds of the same
# sources signed with the same key are byte for byte the same. build/<tree>/signing/ca.pem is always
# the root that verifies this tree's signatures.

find_program(KESTO_OSSLSIGNCODE osslsigncode REQUIRED)
set(KESTO_SIGNING_DIR ${CMAKE_BINARY_DIR}/signing)
file(MAKE_DIRECTORY ${KESTO_SIGNING_DIR})

foreach(name KESTO_SIGN_KEY KESTO_SIGN_CERT KESTO_SIGN_CA)
  if(NOT ${name} AND DEFINED ENV{${name}})
    set(${name} $ENV{${name}})
  endif()
endforeach()

# kesto_throwaway_signer(DIR NAME SIGNER_CN): DIR/NAME-ca.pem, a throw-away root, and the key and
# code-signing certificate it issued, DIR/NAME-signer.key and DIR/NAME-signer.pem (subject
# "O=Halvern, CN=SIGNER_CN"); made once by scripts/make-test-signer.
function(kesto_throwaway_signer dir name signer_cn)
  set(key ${dir}/${name}-signer.key)
  set(cert ${dir}/${name}-signer.pem)
  set(ca ${dir}/${name}-ca.pem)
  if(EXISTS ${key} AND EXISTS ${cert} AND EXISTS ${ca})
    return()
  endif()
  message(STATUS "Signing: making a throw-away CA and signing certificate \"${signer_cn}\" in ${dir}")
  execute_process(COMMAND ${KESTO_TOP_SOURCE_DIR}/scripts/make-test-signer ${dir} ${name} ${signer_cn}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(KESTO_SIGN_KEY OR KESTO_SIGN_CERT)
  foreach(name KESTO_SIGN_KEY KESTO_SIGN_CERT KESTO_SIGN_CA)
    if(NOT ${name})
      message(FATAL_ERROR "Signing: ${name} is not set; the key, its certificate and the root that verifies "
                          "them (KESTO_SIGN_KEY, KESTO_SIGN_CERT, KESTO_SIGN_CA) are given together")
    endif()
    if(NOT EXISTS ${${name}})
      message(FATAL_ERROR "Signing: ${name} names no file: ${${name}}")
    endif()
  endforeach()
else()
  # The tree's own throw-away test CA and signing certificate, made once.
  kesto_throwaway_signer(${KESTO_SIGNING_DIR} test "Halvern Kesto test signer")
  set(KESTO_SIGN_KEY ${KESTO_SIGNING_DIR}/test-signer.key)
  set(KESTO_SIGN_CERT ${KESTO_SIGNING_DIR}/test-signer.pem)
  set(KESTO_SIGN_CA ${KESTO_SIGNING_DIR}/test-ca.pem)
endif()
if(NOT KESTO_SIGN_CA STREQUAL ${KESTO_SIGNING_DIR}/ca.pem)
  configure_file(${KESTO_SIGN_CA} ${KESTO_SIGNING_DIR}/ca.pem COPYONLY)
endif()

# kesto_signed(TARGET [KEY CERT]): signs the target's file after it is built (after every other
# step that changes it: call it last), with the tree's key unless another is given.
function(kesto_signed target)
  set(key ${KESTO_SIGN_KEY})
  set(cert ${KESTO_SIGN_CERT})
  if(ARGC GREATER 2)
    set(key ${ARGV1})
    set(cert ${ARGV2})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${KESTO_OSSLSIGNCODE} sign -certs ${cert} -key ${key} -h sha256
            -n "Halvern Kesto" -time ${KESTO_SOURCE_DATE_EPOCH}
            -in $<TARGET_FILE:${target}> -out $<TARGET_FILE:${target}>.signed
    COMMAND ${CMAKE_COMMAND} -E rename $<TARGET_FILE:${target}>.signed $<TARGET_FILE:${target}>
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()
