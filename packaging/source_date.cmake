# SPDX-License-Identifier: GPL-3.0-or-later
# Included by cpack: the time the packages give their files and archives. SOURCE_DATE_EPOCH as the
# caller sets it, else the time of the last commit, so that two runs over one build give the same
# bytes (cpack reads the variable when it writes the archives).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${package_source_dir}" log -1 --format=%ct
                  OUTPUT_VARIABLE last_commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND last_commit MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${last_commit}")
  else()
    message(WARNING "No SOURCE_DATE_EPOCH and no git history: the packages carry the time of this run")
  endif()
endif()
