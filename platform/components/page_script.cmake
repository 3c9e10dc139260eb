# A component's page script ships inside the executable as a C++ function
# returning its text, and stays an ordinary .js file that the page-side
# tests load as it is.
set(ZF_EMBED_PAGE_SCRIPT_TOOL ${CMAKE_CURRENT_LIST_DIR}/embed_page_script.cmake)

# zf_embed_page_script(<target> <script.js> <namespace> <function>) defines
# `std::string_view <namespace>::<function>() noexcept` in <target>.
function(zf_embed_page_script target script namespace function)
  set(input ${CMAKE_CURRENT_SOURCE_DIR}/${script})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${function}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -D INPUT=${input} -D OUTPUT=${output} -D NAMESPACE=${namespace} -D FUNCTION=${function}
            -P ${ZF_EMBED_PAGE_SCRIPT_TOOL}
    DEPENDS ${input} ${ZF_EMBED_PAGE_SCRIPT_TOOL}
    COMMENT "Embedding ${script}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
