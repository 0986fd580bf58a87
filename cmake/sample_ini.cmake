# cmake -DIN=utf8.ini -DOUT=sjis.ini -DCRLF=ON|OFF -P sample_ini.cmake
# Converts the sample settings from UTF-8 to Shift_JIS (with iconv), and
# gives them CR LF line ends when CRLF is set.
find_program(ICONV iconv REQUIRED)
execute_process(COMMAND ${ICONV} -f UTF-8 -t CP932 ${IN}
                OUTPUT_VARIABLE converted RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "iconv could not convert ${IN} to Shift_JIS")
endif()
if(CRLF)
  string(REPLACE "\n" "\r\n" converted "${converted}")
endif()
file(WRITE ${OUT} "${converted}")
