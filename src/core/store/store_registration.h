#pragma once

// Hands the link's friend and group frames to FriendStore and GroupStore and has sign-out
// empty them. Called once at start-up.
void registerFriendAndGroupStores();
