# Empty compiler generated dependencies file for morivel_core.
# This may be replaced when dependencies are built.
