# The console: the screen model, drawing, key decoding and line input in
# process; the real thing in tmux through a small script-driven program.
add_executable(console_demo console_demo.cpp)
target_link_libraries(console_demo PRIVATE platform_internals)

zib_test(console_model_test console_model_test.cpp)
target_link_libraries(console_model_test PRIVATE platform_internals)

zib_test(console_keys_test console_keys_test.cpp)
target_link_libraries(console_keys_test PRIVATE platform_internals)

zib_test(console_tmux_test console_tmux_test.cpp)
target_link_libraries(console_tmux_test PRIVATE platform)
add_dependencies(console_tmux_test console_demo)
target_compile_definitions(console_tmux_test PRIVATE CONSOLE_DEMO="$<TARGET_FILE:console_demo>")

zib_test(draw_test draw_test.cpp)
target_link_libraries(draw_test PRIVATE platform_internals)

zib_test(console_ansi_test console_ansi_test.cpp)
target_link_libraries(console_ansi_test PRIVATE platform_internals)
