target_sources(quorvale_core PRIVATE record_commands.cpp)
