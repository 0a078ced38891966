# Placeholder: the service client's build settings go here.
set(KESTRUNE_HIDDEN_ENDPOINT_SOURCES "")
