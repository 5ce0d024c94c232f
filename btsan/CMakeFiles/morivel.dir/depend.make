# Empty dependencies file for morivel.
# This may be replaced when dependencies are built.
