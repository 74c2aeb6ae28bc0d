# Read by llama.cpp's configure (CMAKE_PROJECT_llama.cpp_INCLUDE, from
# native-setup.sh): its library, some two hundred small model files over one
# set of headers, is compiled sixteen files at a time, which takes a third
# of the processor time of a file-by-file build. The two files that define
# a static helper of the same name as another file are compiled alone. ggml
# stays file by file: its CPU backend's files share many such names.
function(quorvane_llama_in_batches)
  set_target_properties(llama PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  set_source_files_properties(
    "${CMAKE_SOURCE_DIR}/src/llama-kv-cache-dsv4.cpp"
    "${CMAKE_SOURCE_DIR}/src/models/gemma4.cpp"
    TARGET_DIRECTORY llama PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL quorvane_llama_in_batches)
