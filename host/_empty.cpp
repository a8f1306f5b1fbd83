// Keeps the target buildable until the folder has code of its own.
