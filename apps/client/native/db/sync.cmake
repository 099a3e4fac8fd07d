target_sources(quorvale_core PRIVATE sync_commands.cpp)
