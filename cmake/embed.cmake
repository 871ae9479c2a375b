# Compiles a data file into a library, so that the program needs no file of
# its own at run time. peltrovan_embed(target file function) adds a source
# that defines `std::string_view pv::<function>()` returning the file's bytes.
set(_peltrovan_embed_script ${CMAKE_CURRENT_LIST_DIR}/embedfile.cmake)

function(peltrovan_embed target file function)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/embed/${function}.cpp)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${_out} -DFUNCTION=${function}
            -P ${_peltrovan_embed_script}
    DEPENDS ${file} ${_peltrovan_embed_script}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_out})
endfunction()
