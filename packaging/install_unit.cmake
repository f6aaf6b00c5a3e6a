# Install-time step: writes the systemd user unit for the prefix being installed to.
if(IS_ABSOLUTE "${SKELMER_BINDIR}")
  set(CMAKE_INSTALL_FULL_BINDIR "${SKELMER_BINDIR}")
else()
  set(CMAKE_INSTALL_FULL_BINDIR "${CMAKE_INSTALL_PREFIX}/${SKELMER_BINDIR}")
endif()
configure_file("${SKELMER_UNIT_TEMPLATE}" "${SKELMER_UNIT_FILE}" @ONLY)
# systemd looks for user units under lib/, never under a multiarch libdir.
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/user" TYPE FILE
     FILES "${SKELMER_UNIT_FILE}")
