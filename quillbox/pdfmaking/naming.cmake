# qbx_pdfnaming: automatic output file names (AutoFileName). No Qt.
add_library(qbx_pdfnaming STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AutoFileName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutoFileName.h
)
target_link_libraries(qbx_pdfnaming PUBLIC qbx_common qbx_settings)
