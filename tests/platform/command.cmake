# RunCommand's tests: a recording stand-in for the command interpreter, and
# a small runner that calls RunCommand with the console set up as the viewer
# has it, run by the test as a program of its own.
add_executable(command_record_args command_record_args.cpp)
add_executable(command_runner command_runner.cpp)
target_link_libraries(command_runner PRIVATE platform)

zib_test(platform_command_test command_test.cpp)
target_link_libraries(platform_command_test PRIVATE platform)
add_dependencies(platform_command_test command_record_args command_runner)
target_compile_definitions(platform_command_test PRIVATE
  RECORD_ARGS="$<TARGET_FILE:command_record_args>"
  COMMAND_RUNNER="$<TARGET_FILE:command_runner>")
