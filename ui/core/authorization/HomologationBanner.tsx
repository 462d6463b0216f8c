// Said on every screen while a payment device is simulated: payments then charge nobody.
import { HOMOLOGATION_TEXT, paymentsSimulated, type PaymentDeviceSettings } from './homologation';
import './authorization.css';

export function HomologationBanner({ configuration }: { configuration: PaymentDeviceSettings | undefined }) {
  if (!paymentsSimulated(configuration)) return null;
  return (
    <div className="homologation-banner" role="alert">
      {HOMOLOGATION_TEXT}
    </div>
  );
}
