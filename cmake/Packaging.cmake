# Installation (cmake --install) and the Debian package (cpack -G DEB).
#
#   bin/            kevo, kevo-sim, kevo-batch, kevo-demo
#   share/man/man1  kevo.1, kevo-sim.1, kevo-batch.1
#   share/doc/kevo  README and the guides, the results-file schema
#   share/kevo      the bundled sample run and the demonstration's key script
#
# The fonts come from Debian's fonts-dejavu-core (found through fontconfig), which the
# package depends on.
include(GNUInstallDirs)

install(TARGETS kevo kevo-sim kevo-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/man/kevo.1 docs/man/kevo-sim.1 docs/man/kevo-batch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/user-guide.md docs/key-scripts.md docs/developers.md
              docs/validation.md docs/accuracy.md docs/results-file.schema.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(EXISTS ${CMAKE_SOURCE_DIR}/docs/images)
  install(DIRECTORY docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(DIRECTORY tests/fixtures/sample/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kevo/sample
        FILES_MATCHING PATTERN "*.RA1" PATTERN "*.txt" PATTERN "*.md")

# The demonstration's key script with the sample run named by an absolute path, which
# kevo-demo fills in: the folder walk of the repository's script is replaced by one answer.
file(READ ${CMAKE_SOURCE_DIR}/tests/scripts/demo.keys kevo_demo_keys)
set(kevo_demo_walk "tests{Enter}\nfixtures{Enter}\nsample{Enter}\n")
string(FIND "${kevo_demo_keys}" "${kevo_demo_walk}" kevo_demo_at)
if(kevo_demo_at LESS 0)
  message(FATAL_ERROR "tests/scripts/demo.keys no longer walks tests/fixtures/sample")
endif()
string(REPLACE "${kevo_demo_walk}" "@SAMPLE@{Enter}\n" kevo_demo_keys "${kevo_demo_keys}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/demo.keys.in "${kevo_demo_keys}")
install(FILES ${CMAKE_BINARY_DIR}/packaging/demo.keys.in DESTINATION ${CMAKE_INSTALL_DATADIR}/kevo)
install(PROGRAMS packaging/kevo-demo.in DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME kevo-demo)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kevo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KEVO maintainers <kevo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "analysis of sedimentation velocity runs of an analytical ultracentrifuge")
set(CPACK_PACKAGE_DESCRIPTION
    "KEVO fits approximate solutions of the Lamm equation to radial scans of absorbance or
interference optics and reports sedimentation and diffusion coefficients, molar masses and
friction ratios, with plots, exports, results files and printed reports.")
set(CPACK_PACKAGE_FILE_NAME "kevo_${PROJECT_VERSION}_amd64")
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
# The shared libraries' packages as Debian's dpkg-shlibdeps finds them, and the fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fontconfig")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client, poppler-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "parallel, slurm-client")
set(CPACK_STRIP_FILES ON)
include(CPack)
