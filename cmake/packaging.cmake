# `make package`: a Debian package of both programs and everything `cmake --install` puts in
# place. Its dependencies come from dpkg-shlibdeps over the programs (dpkg-dev), so they follow
# the libraries actually linked.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvaro)
set(CPACK_PACKAGE_VENDOR Kelvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kelvaro <${KELVARO_SUPPORT_MAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and undelete deleted files on FAT, exFAT and NTFS volumes")
set(CPACK_PACKAGE_DESCRIPTION "Kelvaro reads FAT12, FAT16, FAT32, exFAT and NTFS volumes (block devices, disk
images and partitioned disks) directly, never mounting or writing them, lists the deleted files it finds with name,
folder, size, dates and a recovery quality, and writes recovered copies into a folder of the
user's choice. It has a Qt window, kelvaro, and a command-line tool, kelvaro-cli, for scripts
and servers.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KELVARO_HOME_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window reaches disks it may not open through UDisks2 over D-Bus: not a linked library.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gddrescue")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
