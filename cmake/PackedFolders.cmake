# Run by CPack once it has installed a package's files into its staging folder, before it packs
# them: every folder there, the staging folder too, made 0755, whatever the umask of whoever
# packs. Files carry the modes their install gave them.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
set(staged "${CPACK_TEMPORARY_DIRECTORY}")
foreach(path IN LISTS folders)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    list(APPEND staged "${path}")
  endif()
endforeach()
file(CHMOD ${staged} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
