#!/bin/sh
# Compiler launcher: ccache for objects, the compiler itself for precompiled headers. GCC's #pragma once
# tells files apart by their modification times, which a precompiled header records: one restored from the
# cache of another checkout names the same headers with other times, so they are included a second time.
for a in "$@"; do
  case $a in
  *.gch) exec "$@" ;;
  esac
done
CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime exec ccache "$@"
