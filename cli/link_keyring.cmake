# The desktop keyring for the commands that read or store passwords.
target_link_libraries(quillbox-cli PRIVATE qbx_keyring)
