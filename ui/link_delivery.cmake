target_link_libraries(qbx_ui PUBLIC qbx_delivery qbx_makepdf)
target_link_libraries(qbx_ui PRIVATE PkgConfig::POPPLER_QT6)
