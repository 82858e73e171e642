# The C library and Windows functions by which a program reads anything: its environment, its
# standard input or a terminal, a file, or the locale. The program reads nothing, so it imports
# none of them. Matched against whole imported names.
set(reading_functions
    # the environment
    "_?w?getenv(_s)?" "secure_getenv" "__libc_secure_getenv" "_w?dupenv_s" "_?_?w?environ"
    "__p__w?environ" "GetEnvironment(Variable|Strings)[AW]?"
    # standard input, a terminal and files
    "_?read" "__read_chk" "p?readv" "pread(64)?" "fread(_unlocked)?" "__fread_chk" "fgetw?s"
    "__fgets_chk" "fgetw?c" "_IO_getc" "getw?c(har)?(_unlocked)?" "_?getws?" "getline"
    "_?_?getdelim" "(__isoc99_)?v?[fs]?w?scanf(_s)?" "_getw?ch(e)?" "_kbhit" "ReadFile"
    "ReadConsole[AW]?" "ReadConsoleInput[AW]?" "_?w?fopen(64|_s)?" "_?w?freopen(64)?" "fdopen"
    "_?w?open(64)?" "openat(64)?" "__open(64)?_2" "_w?sopen(_s)?" "creat(64)?" "CreateFile[AW]?"
    "_?isatty" "ttyname(_r)?" "tcgetattr" "ioctl" "GetConsoleMode"
    # the locale
    "_?w?setlocale" "newlocale" "uselocale" "localeconv" "nl_langinfo")

# reading_functions_among(OUT NAME...): the NAMEs that are reading functions.
function(reading_functions_among out)
  set(found "")
  foreach(name IN LISTS ARGN)
    foreach(pattern IN LISTS reading_functions)
      if(name MATCHES "^(${pattern})$")
        list(APPEND found "${name}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
