target_link_libraries(quillbox-cli PRIVATE qbx_pdfimport qbx_pages)
