// The Settings room's cards, in the order the room shows them.

import { isNative } from './bridge';
import { AccountsPanel } from './accounts-panel';
import { ConnectorsPanel } from './connectors-panel';
import { KeysCard } from './keys-panel';
import { LoopCard } from './loop-card';
import { MachinesCard } from './machines-panel';
import { PermissionsPanel } from './permissions-panel';
import { PersonCard } from './person-panel';
import { RecipesPanel } from './recipes-panel';
import { UpdatesCard } from './updates-card';
import { WhatsNewPanel } from './whats-new-panel';
import { WindowSettingsCard } from './window_settings';

export function SettingsRoom() {
  return (
    <>
      {isNative() && <PersonCard />}
      <AccountsPanel />
      {isNative() && <WindowSettingsCard />}
      <ConnectorsPanel />
      <PermissionsPanel />
      <KeysCard />
      <MachinesCard />
      <RecipesPanel />
      {isNative() && <UpdatesCard />}
      {isNative() && <LoopCard />}
      {isNative() && <WhatsNewPanel />}
    </>
  );
}
