# CPack runs this after installing into its staging folder, before archiving. The package then
# holds nothing of the build's moment or of the builder's umask: every staged file and folder gets
# the commit's time (SOURCE_DATE_EPOCH), and every folder, the staging root included, mode 0755
# (the install sets the files' modes itself).
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${stage}/*")
if(NOT staged)
  message(FATAL_ERROR "No staged files under '${stage}'")
endif()
list(SORT staged)
list(PREPEND staged "${stage}")
set(folders "")
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    list(APPEND folders "${path}")
  endif()
endforeach()
file(CHMOD ${folders} DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(ENV{SOURCE_DATE_EPOCH} "${CPACK_KESTROVA_SOURCE_DATE_EPOCH}")
string(TIMESTAMP stamp "%Y%m%d%H%M.%S" UTC)
execute_process(COMMAND env TZ=UTC touch --no-dereference -t "${stamp}" ${staged} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Cannot set the time of the staged files")
endif()
