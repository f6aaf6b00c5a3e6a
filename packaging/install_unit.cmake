# Install-time step: writes the systemd units for the prefix being installed to: the user unit
# and the system unit, both named skelmer.service.
if(IS_ABSOLUTE "${SKELMER_BINDIR}")
  set(CMAKE_INSTALL_FULL_BINDIR "${SKELMER_BINDIR}")
else()
  set(CMAKE_INSTALL_FULL_BINDIR "${CMAKE_INSTALL_PREFIX}/${SKELMER_BINDIR}")
endif()
# systemd looks for units under lib/, never under a multiarch libdir.
foreach(kind user system)
  configure_file("${SKELMER_UNIT_DIR}/skelmer-${kind}.service.in"
                 "${SKELMER_UNIT_BUILD_DIR}/${kind}/skelmer.service" @ONLY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/${kind}" TYPE FILE
       FILES "${SKELMER_UNIT_BUILD_DIR}/${kind}/skelmer.service")
endforeach()
