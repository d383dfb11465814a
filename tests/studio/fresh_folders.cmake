# Empties the folders a studio test gets as HOME, XDG_CONFIG_HOME,
# XDG_RUNTIME_DIR and TMPDIR: cmake -DFOLDERS=<dir> -P fresh_folders.cmake
file(REMOVE_RECURSE ${FOLDERS})
file(MAKE_DIRECTORY ${FOLDERS}/home ${FOLDERS}/config ${FOLDERS}/runtime ${FOLDERS}/tmp)
# Qt refuses a runtime folder that others may read.
file(CHMOD ${FOLDERS}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
