# Installs the manual pages with the real install prefix in them: the pages
# say where the full manual lies as PREFIX/share/doc/zib30/ZIB30.DOC, and
# this puts the prefix the install is made under (cmake --install --prefix)
# in place of that, so the line is known only at install time. pkarc(1) is
# the page pkxarc(1) shares with it: installed as a link to that page, it
# opens on its own, with man -l too. Run by cmake --install, with
#   ZIB_PAGES_SOURCE   the docs directory
#   ZIB_PAGES_STAGING  a directory of the build under which each install
#                      stages its pages as installed
#   ZIB_MANDIR, ZIB_DOCDIR  the install directories, relative to the prefix
#                      or absolute

function(zib_full_path relative out)
  if(IS_ABSOLUTE "${relative}")
    set(${out} "${relative}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
  endif()
endfunction()

zib_full_path("${ZIB_DOCDIR}" docdir)
zib_full_path("${ZIB_MANDIR}" mandir)
# Each install stages its pages in a directory of its own, so that installs
# made at the same time from one build (the install tests run in parallel)
# never remove or half-write each other's pages.
string(RANDOM LENGTH 12 install_id)
set(ZIB_PAGES_STAGING "${ZIB_PAGES_STAGING}/${install_id}")
file(MAKE_DIRECTORY "${ZIB_PAGES_STAGING}")
set(staged "")
foreach(page zib30.1 zibcmd.1 pkxarc.1)
  file(READ "${ZIB_PAGES_SOURCE}/${page}" text)
  string(REPLACE "PREFIX/share/doc/zib30" "${docdir}" text "${text}")
  file(WRITE "${ZIB_PAGES_STAGING}/${page}" "${text}")
  list(APPEND staged "${ZIB_PAGES_STAGING}/${page}")
endforeach()
file(CREATE_LINK pkxarc.1 "${ZIB_PAGES_STAGING}/pkarc.1" SYMBOLIC)
list(APPEND staged "${ZIB_PAGES_STAGING}/pkarc.1")
file(INSTALL DESTINATION "${mandir}/man1" TYPE FILE FILES ${staged})
file(REMOVE_RECURSE "${ZIB_PAGES_STAGING}")
