target_link_libraries(qbx_ui PRIVATE qbx_ocr)
