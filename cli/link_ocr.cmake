target_link_libraries(quillbox-cli PRIVATE qbx_ocr qbx_pages)
