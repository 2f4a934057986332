// Engine objects are added here with the disc-library work.
