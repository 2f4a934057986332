#pragma once

// Stock icon ids of balloons and prompts.
enum : int { IDI_APPLICATION = 32512, IDI_HAND = 32513, IDI_QUESTION = 32514,
             IDI_EXCLAMATION = 32515, IDI_ASTERISK = 32516, IDI_INFORMATION = 32516 };
