# Build step: makes the encrypted twin of the newer sample backup.
#   cmake -DENCRYPTOR=<make_encrypted_backup> -DROOT=<build>/sample-backups
#         -DPASSWORD_FILE=<file> -DTWIN=<name> -P make_encrypted_sample.cmake
# The newer sample is the backup folder of ROOT that has a Manifest.db and is
# not the twin itself. The twin is remade only when the sample is newer.
file(GLOB entries LIST_DIRECTORIES true "${ROOT}/*")
set(plain "")
foreach(entry IN LISTS entries)
  get_filename_component(name "${entry}" NAME)
  if(IS_DIRECTORY "${entry}" AND EXISTS "${entry}/Manifest.db" AND NOT name STREQUAL TWIN)
    set(plain "${entry}")
    break()
  endif()
endforeach()
if(plain STREQUAL "")
  message(STATUS "No newer sample backup under ${ROOT}: no encrypted twin made")
  return()
endif()
set(twin "${ROOT}/${TWIN}")
if(EXISTS "${twin}/Manifest.plist" AND NOT "${plain}/Manifest.db" IS_NEWER_THAN "${twin}/Manifest.plist")
  return()
endif()
file(REMOVE_RECURSE "${twin}")
execute_process(COMMAND "${ENCRYPTOR}" "${plain}" "${twin}"
                INPUT_FILE "${PASSWORD_FILE}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE_RECURSE "${twin}")
  message(FATAL_ERROR "make_encrypted_backup failed for ${plain}")
endif()
message(STATUS "Encrypted twin of ${plain}: ${twin}")
