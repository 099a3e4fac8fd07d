target_sources(quorvale_core PRIVATE
  record_commands.cpp
  record_support.cpp
  row_reader.cpp
  message_row.cpp
  message_commands.cpp
  message_query_commands.cpp
  tombstone_commands.cpp)
quorvale_test(quorvale_record_tests
  message_commands_test.cpp
  tombstone_commands_test.cpp)
