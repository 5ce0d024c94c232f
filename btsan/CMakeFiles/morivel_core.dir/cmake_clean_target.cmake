file(REMOVE_RECURSE
  "libmorivel_core.a"
)
