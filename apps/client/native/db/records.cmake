target_sources(quorvale_db PRIVATE
  record_commands.cpp
  record_support.cpp
  row_reader.cpp
  message_row.cpp
  message_commands.cpp
  message_query_commands.cpp
  tombstone_commands.cpp
  search_commands.cpp
  group_commands.cpp
  reaction_commands.cpp
  setting_commands.cpp
  crash_report_commands.cpp)
quorvale_test(quorvale_record_tests quorvale_db
  message_commands_test.cpp
  tombstone_commands_test.cpp
  search_commands_test.cpp
  group_commands_test.cpp
  small_record_commands_test.cpp
  record_commands_test.cpp
  record_failures_test.cpp)
quorvale_benchmark(quorvale_records_benchmark quorvale_db records_benchmark.cpp)
quorvale_benchmark(quorvale_search_benchmark quorvale_db search_benchmark.cpp)
