# Unity batches: a target's sources compiled a few at a time, each batch one
# generated file that includes them. Every source includes the same large
# headers (the record and union descriptions, the handler context,
# GoogleTest) and instantiates many of the same templates; compiled alone,
# each file parses and instantiates all of that again and emits it again into
# its object and debug information. In batches the optimised build takes
# about half the CPU time it took file by file with precompiled headers.
#
# The generated file includes each source by its path relative to `base_dir`
# (put on the target's include path), never by an absolute path: it is then
# the same text in every checkout, and the compiler cache serves a clone in
# another folder.
#
# Sources of one batch share one translation unit, so a source keeps its
# private names in a namespace of its own (see the README's layout section).
set(VELTO_UNITY_BATCH 16 CACHE STRING "Sources per unity batch (0: compile each source alone)")

function(velto_unity target base_dir)
  if(NOT VELTO_UNITY_BATCH GREATER 0)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(SORT sources)
  # As few batches as the batch size allows, of even size.
  list(LENGTH sources total)
  math(EXPR batch_count "(${total} + ${VELTO_UNITY_BATCH} - 1) / ${VELTO_UNITY_BATCH}")
  math(EXPR per_batch "(${total} + ${batch_count} - 1) / ${batch_count}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  set(batches)
  set(text)
  set(count 0)
  set(index 0)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE absolute)
    cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${base_dir} OUTPUT_VARIABLE relative)
    string(APPEND text "#include \"${relative}\"\n")
    set_source_files_properties(${source} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
    math(EXPR total "${total} - 1")
    if(count EQUAL per_batch OR total EQUAL 0)
      set(batch ${dir}/batch_${index}.cpp)
      # Rewritten only when its text changes, so a new configure run does not
      # rebuild everything.
      file(CONFIGURE OUTPUT ${batch} CONTENT "// Generated: one unity batch of ${target}.\n${text}" @ONLY)
      list(APPEND batches ${batch})
      set(text)
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${batches})
  target_include_directories(${target} PRIVATE ${base_dir})
  # Each source of a batch is an included file to the compiler, which then
  # takes a type of a source's unnamed namespace used by its own templates
  # for one that a header shares across units.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
