target_link_libraries(quillbox-cli PRIVATE qbx_scanning)
# The source manager is loaded at run time from beside the executable.
add_dependencies(quillbox-cli quillbox-twaindsm)
