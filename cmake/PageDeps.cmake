# Installs the page's packages exactly as page/package-lock.json lists them, when they are missing or
# the lock file changed since the last install. Run with -DPAGE_DIR=... -DNPM=...
set(lock ${PAGE_DIR}/package-lock.json)
set(installed ${PAGE_DIR}/node_modules/.package-lock.json)
if(EXISTS ${installed} AND NOT ${lock} IS_NEWER_THAN ${installed})
  return()
endif()
message(STATUS "npm ci in ${PAGE_DIR}")
execute_process(
  COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${PAGE_DIR}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${PAGE_DIR}")
endif()
# npm may keep the file's old time when nothing changed; the check above needs it fresh.
file(TOUCH ${installed})
