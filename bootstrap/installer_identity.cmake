# What install.exe says about itself: the names and version of its version information and
# manifest, and its icon. A vendor sets these cache variables for an installer of their own
# (docs/INSTALLER.md); the defaults are the demo's.
set(ZIPKIT_INSTALLER_PRODUCT "Zipkit Demo" CACHE STRING "Product name of install.exe")
set(ZIPKIT_INSTALLER_COMPANY "Zipkit Demo Vendor" CACHE STRING "Company name of install.exe")
set(ZIPKIT_INSTALLER_DESCRIPTION "Zipkit Demo Setup" CACHE STRING
    "File description of install.exe (shown by Windows when it asks for administrator rights)")
set(ZIPKIT_INSTALLER_VERSION "1.0.0.0" CACHE STRING
    "Version of install.exe: one to four numbers from 0 to 65535, separated by dots")
set(ZIPKIT_INSTALLER_FILE_NAME "install.exe" CACHE STRING
    "The file name install.exe is shipped under (its original file name)")
set(ZIPKIT_INSTALLER_ICON "${CMAKE_CURRENT_LIST_DIR}/../resources/installer.ico" CACHE FILEPATH
    "Icon file (.ico) of install.exe; empty: none")

# The version as four numbers, missing ones 0.
if(NOT ZIPKIT_INSTALLER_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
  message(FATAL_ERROR "ZIPKIT_INSTALLER_VERSION '${ZIPKIT_INSTALLER_VERSION}' is not one to four "
                      "numbers separated by dots")
endif()
string(REPLACE "." ";" version_parts "${ZIPKIT_INSTALLER_VERSION}")
list(LENGTH version_parts version_count)
while(version_count LESS 4)
  list(APPEND version_parts 0)
  math(EXPR version_count "${version_count} + 1")
endwhile()
foreach(part IN LISTS version_parts)
  if(part GREATER 65535)
    message(FATAL_ERROR "ZIPKIT_INSTALLER_VERSION: ${part} is larger than 65535")
  endif()
endforeach()
list(JOIN version_parts "." INSTALLER_VERSION_DOTTED)
list(JOIN version_parts "," INSTALLER_VERSION_COMMAS)

# Strings in the resource script double their quotes; in the manifest they are XML text.
foreach(field PRODUCT COMPANY DESCRIPTION FILE_NAME)
  string(REPLACE "\"" "\"\"" INSTALLER_${field}_RC "${ZIPKIT_INSTALLER_${field}}")
endforeach()
string(REGEX REPLACE "\\.[Ee][Xx][Ee]$" "" internal_name "${ZIPKIT_INSTALLER_FILE_NAME}")
string(REPLACE "\"" "\"\"" INSTALLER_INTERNAL_NAME_RC "${internal_name}")
string(REPLACE "&" "&amp;" INSTALLER_DESCRIPTION_XML "${ZIPKIT_INSTALLER_DESCRIPTION}")
string(REPLACE "<" "&lt;" INSTALLER_DESCRIPTION_XML "${INSTALLER_DESCRIPTION_XML}")
string(REPLACE ">" "&gt;" INSTALLER_DESCRIPTION_XML "${INSTALLER_DESCRIPTION_XML}")
# An assembly name is dotted words: the company's and the product's letters and digits.
string(REGEX REPLACE "[^A-Za-z0-9]" "" assembly_company "${ZIPKIT_INSTALLER_COMPANY}")
string(REGEX REPLACE "[^A-Za-z0-9]" "" assembly_product "${ZIPKIT_INSTALLER_PRODUCT}")
set(INSTALLER_ASSEMBLY_NAME "${assembly_company}.${assembly_product}.Setup")
string(REGEX REPLACE "^\\.+|\\.\\.+" "" INSTALLER_ASSEMBLY_NAME "${INSTALLER_ASSEMBLY_NAME}")

set(INSTALLER_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/install.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/install.manifest.in ${INSTALLER_MANIFEST} @ONLY)

if(ZIPKIT_INSTALLER_ICON)
  if(NOT EXISTS "${ZIPKIT_INSTALLER_ICON}")
    message(FATAL_ERROR "ZIPKIT_INSTALLER_ICON: no file ${ZIPKIT_INSTALLER_ICON}")
  endif()
  # Named, so that it comes first in the resource directory: Windows shows the first icon.
  set(INSTALLER_ICON_LINE "MAINICON ICON \"${ZIPKIT_INSTALLER_ICON}\"")
else()
  set(INSTALLER_ICON_LINE "// no icon")
endif()
set(INSTALLER_RESOURCE_FILES ${INSTALLER_MANIFEST} ${ZIPKIT_INSTALLER_ICON})
