# Builds the interface into DIST (cmake -P, called by the build). Its npm dependencies come from
# the committed lock file through scripts/setup.sh.
if(NOT EXISTS ${UI_DIR}/node_modules/.package-lock.json)
  message(FATAL_ERROR "ui/node_modules is missing: run ./scripts/setup.sh (npm ci in ui/) first")
endif()
execute_process(
  COMMAND ${NPM} run --silent build -- --outDir ${DIST} --emptyOutDir
  WORKING_DIRECTORY ${UI_DIR}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the interface build failed (npm run build in ui/)")
endif()
file(TOUCH ${STAMP})
