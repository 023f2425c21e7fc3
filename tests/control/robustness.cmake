# The robustness suite: bad packets, message files, outputs, interpreters
# and configuration files through the real programs; lost terminals,
# keyboard breaks, SIGTERM during a restore and hostile escape sequences on
# the screen in tmux.
zib_test(robustness_test robustness_test.cpp)
zib_test(robustness_screen_test robustness_screen_test.cpp)
