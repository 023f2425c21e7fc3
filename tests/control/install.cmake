# The build as a new user meets it: installed under a fresh prefix, then the
# installed programs alone reading the demo packets. The test runs the same
# cmake that configured this build to do the install.
zib_test(install_test install_test.cpp)
target_compile_definitions(install_test PRIVATE ZIB_CMAKE_COMMAND="${CMAKE_COMMAND}")
