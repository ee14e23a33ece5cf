// The scene graph and renderer land here.
