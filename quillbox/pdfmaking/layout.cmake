# qbx_pdfmaking: page layout (PlacePageImage) and building PDF files from pages. No Qt.
add_library(qbx_pdfmaking STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Jbig2Pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdfBuild.cpp
)
target_link_libraries(qbx_pdfmaking PUBLIC qbx_common qbx_settings qbx_pdfwriter
  PRIVATE qbx_imaging qbx_ocr Threads::Threads)
