target_sources(quorvale_db PRIVATE
  contact_commands.cpp
  contact_details.cpp
  known_key_commands.cpp)
quorvale_test(quorvale_contact_tests quorvale_db
  contact_commands_test.cpp
  contact_commands_process_test.cpp
  known_key_commands_test.cpp)
