target_link_libraries(qbx_ui PUBLIC qbx_pdfimport)
# Pictures from the clipboard and from drops become pages in the window itself.
target_sources(qbx_ui PRIVATE ${CMAKE_SOURCE_DIR}/quillbox/pdfimport/QtImage.cpp)
