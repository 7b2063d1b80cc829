# qbx_makepdf: the Make PDF run (driver and after-creation actions) over PdfBuild. No Qt.
add_library(qbx_makepdf STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MakePdf.cpp
)
target_link_libraries(qbx_makepdf PUBLIC qbx_pdfmaking qbx_pdfnaming qbx_settings)
