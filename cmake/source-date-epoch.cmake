# Included by the scripts that date what they write: sets SOURCE_DATE_EPOCH
# in the environment, where the builder has not, to the time of the commit
# built, or that of the changelog's top entry in a tree without its
# history, so that two builds of one source give the same bytes. groff,
# strip and string(TIMESTAMP) all read it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
  execute_process(COMMAND git -C ${source_dir} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    execute_process(COMMAND dpkg-parsechangelog -l ${source_dir}/debian/changelog
      -STimestamp OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE rc)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no date for what the build writes: set SOURCE_DATE_EPOCH")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
