# The library programs build on: api/ over the engine. Its headers (api/include/zipkit/) are the
# only ones a program sees; they include nothing of the engine.
include(GNUInstallDirs)
find_package(Threads REQUIRED)

file(GLOB ZIPKIT_API_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/api/*.cpp)
list(FILTER ZIPKIT_API_SOURCES EXCLUDE REGEX "_test\\.cpp$")
set(ZIPKIT_PUBLIC_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/api/include)

add_library(zipkit_api_objects OBJECT ${ZIPKIT_API_SOURCES})
set_target_properties(zipkit_api_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(zipkit_api_objects PUBLIC ${ZIPKIT_PUBLIC_INCLUDE}
                           PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# Our own programs (the tool, the tests) link the API beside the engine.
add_library(zipkit_api STATIC $<TARGET_OBJECTS:zipkit_api_objects>)
target_include_directories(zipkit_api PUBLIC ${ZIPKIT_PUBLIC_INCLUDE})
target_link_libraries(zipkit_api PUBLIC zipkit_engine)

# What is installed: the API and the whole engine in one library, static and shared, both
# named zipkit. zipkit::zipkit is the static one, zipkit::shared the other. The Windows build
# makes the install program only.
if(WIN32)
  return()
endif()
set(ZIPKIT_LIBRARY_OBJECTS $<TARGET_OBJECTS:zipkit_api_objects>
    $<TARGET_OBJECTS:zipkit_engine_objects>)
add_library(zipkit_static STATIC ${ZIPKIT_LIBRARY_OBJECTS})
add_library(zipkit_shared SHARED ${ZIPKIT_LIBRARY_OBJECTS})
foreach(lib zipkit_static zipkit_shared)
  target_include_directories(${lib} PUBLIC $<BUILD_INTERFACE:${ZIPKIT_PUBLIC_INCLUDE}>
                             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${lib} PUBLIC cxx_std_17)
  target_link_libraries(${lib} PUBLIC Threads::Threads PRIVATE ${ZIPKIT_ENGINE_LIBRARIES})
  set_target_properties(${lib} PROPERTIES OUTPUT_NAME zipkit)
endforeach()
set_target_properties(zipkit_static PROPERTIES EXPORT_NAME zipkit)
set_target_properties(zipkit_shared PROPERTIES EXPORT_NAME shared VERSION ${PROJECT_VERSION}
                      SOVERSION ${PROJECT_VERSION_MAJOR})
add_library(zipkit::zipkit ALIAS zipkit_static)
add_library(zipkit::shared ALIAS zipkit_shared)
